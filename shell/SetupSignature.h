// The Authenticode check of a downloaded setup before the elevated program
// starts it: a valid signature (WinVerifyTrust, revocation checked as
// Windows checks it), a chain to a root that the machine trusts, and the
// signer that the machine's settings name.
#pragma once
#include <windows.h>
#include <string>

// General\"Update Setup Signer" of the machine's settings: the signer's
// name (the subject's common name) a setup must carry; the product's
// publisher when the value is missing.
extern const wchar_t DefaultUpdateSetupSigner[];
std::wstring ReadUpdateSetupSigner();

enum class SignatureCheck {
    Trusted,
    NotSigned,      // no signature at all
    BadSignature,   // the file was changed after it was signed, or the signature is damaged
    Untrusted,      // the signature or its chain is not trusted on this machine
    WrongSigner,    // a valid signature of another signer
};

struct SignatureResult {
    SignatureCheck check = SignatureCheck::NotSigned;
    LONG trustError = 0;        // WinVerifyTrust's answer
    DWORD chainErrors = 0;      // CERT_TRUST_* error bits of the machine-wide chain
    std::wstring signer;        // the signer's name, when there was a signature
};

// file: a handle to path, open for reading, which the check reads through.
SignatureResult VerifySetupSignature(HANDLE file, const std::wstring &path, const std::wstring &expectedSigner);
// For the log.
const wchar_t *SignatureCheckText(SignatureCheck check);
