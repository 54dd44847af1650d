/*
 * Judges the signature of a setup file and gives the reason when it is not accepted.
 * VerifySetupSignature first asks WinVerifyTrust; only after a success does it take the signer
 * from the state kept by that call, have MachineChainErrors build the signer's chain again, and
 * compare the signer's name with the expected one. The first test that fails decides the result,
 * so WrongSigner means that the signature and the chain had already passed. ReadUpdateSetupSigner
 * reads the expected name from the settings, and SignatureCheckText puts the result into words.
 */
#include "shell/SetupSignature.h"
#include "core/SettingsStore.h"
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

const wchar_t DefaultUpdateSetupSigner[] = L"ZN Kaju Group";

// An empty value counts as a missing one, so the name to compare with falls back to the default
// and does not become empty.
std::wstring ReadUpdateSetupSigner()
{
    std::wstring signer;
    if (!ReadMachineSettingString(L"General", L"Update Setup Signer", signer) || signer.empty())
        return DefaultUpdateSetupSigner;
    return signer;
}

namespace {

// Called only for a failed WinVerifyTrust. A code without a case of its own, such as that of an
// expired or revoked certificate, ends as Untrusted, so an unfamiliar error is still a refusal.
SignatureCheck FromTrustError(LONG error)
{
    switch (error) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        return SignatureCheck::NotSigned;
    case TRUST_E_BAD_DIGEST:
    case CRYPT_E_HASH_VALUE:
    case CRYPT_E_BAD_MSG:
    case TRUST_E_NO_SIGNER_CERT:
        return SignatureCheck::BadSignature;
    default:
        return SignatureCheck::Untrusted;
    }
}

// The signer's chain built again by the machine's chain engine, for code
// signing, at the time the signature is checked for: a root that only the
// user's own store holds does not count, since any program of the user can
// add one there. The certificates the signature carries help to build it.
DWORD MachineChainErrors(const CRYPT_PROVIDER_DATA *provider, const CRYPT_PROVIDER_SGNR *signer, LONG &policyError)
{
    // The chain engine accepts a null extra store, so a failed open does not stop the check; the
    // chain must then be built without the certificates from the message.
    HCERTSTORE carried = CertOpenStore(CERT_STORE_PROV_MSG, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, 0,
                                       provider->hMsg);
    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para = {sizeof(para)};
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    FILETIME at = signer->sftVerifyAsOf;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // Set before the call, so that a chain that cannot be built is reported as an error and not as
    // CERT_TRUST_NO_ERROR.
    DWORD errors = CERT_TRUST_IS_PARTIAL_CHAIN;
    if (CertGetCertificateChain(HCCE_LOCAL_MACHINE, signer->pasCertChain[0].pCert, &at, carried, &para, 0, nullptr,
                                &chain) &&
        chain) {
        errors = chain->TrustStatus.dwErrorStatus;
        CERT_CHAIN_POLICY_PARA policy = {sizeof(policy)};
        CERT_CHAIN_POLICY_STATUS status = {sizeof(status)};
        // The call's own failure and the policy's verdict are separate: status.dwError has a
        // meaning only when the function returns TRUE.
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status))
            policyError = static_cast<LONG>(GetLastError());
        else
            policyError = status.dwError;
        CertFreeCertificateChain(chain);
    }
    if (carried)
        CertCloseStore(carried, 0);
    return errors;
}

} // namespace

SignatureResult VerifySetupSignature(HANDLE file, const std::wstring &path, const std::wstring &expectedSigner)
{
    SignatureResult result;
    WINTRUST_FILE_INFO fileInfo = {sizeof(fileInfo)};
    fileInfo.pcwszFilePath = path.c_str();
    // With the handle given, WinVerifyTrust reads the file through it and does not open the path a
    // second time.
    fileInfo.hFile = file;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA trust = {sizeof(trust)};
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &fileInfo;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that no user is there to be asked.
    // WTD_STATEACTION_VERIFY keeps its state data, which the code below reads and the closing call
    // releases.
    result.trustError = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    if (result.trustError != ERROR_SUCCESS) {
        result.check = FromTrustError(result.trustError);
    } else {
        // provider and signer point into the state data; they must not be used after the
        // WTD_STATEACTION_CLOSE call.
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(trust.hWVTStateData);
        CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (!signer || !signer->csCertChain || !signer->pasCertChain[0].pCert) {
            result.check = SignatureCheck::BadSignature;
        } else {
            wchar_t name[256] = L"";
            CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
            // Stored before the chain is judged, so an Untrusted result can still name the signer.
            // When WinVerifyTrust itself fails, the name stays empty.
            result.signer = name;
            LONG policyError = 0;
            result.chainErrors = MachineChainErrors(provider, signer, policyError);
            // trustError is 0 on this path, so an Untrusted result with trustError 0 comes from
            // the machine chain or its policy.
            if (result.chainErrors != CERT_TRUST_NO_ERROR || policyError != 0)
                result.check = SignatureCheck::Untrusted;
            else if (result.signer != expectedSigner)
                result.check = SignatureCheck::WrongSigner;
            else
                result.check = SignatureCheck::Trusted;
        }
    }
    // Needed after a failed verification too, since the state data is allocated either way.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return result;
}

const wchar_t *SignatureCheckText(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::Trusted:
        return L"signed by the expected signer";
    case SignatureCheck::NotSigned:
        return L"not signed";
    case SignatureCheck::BadSignature:
        return L"changed after it was signed, or its signature is damaged";
    case SignatureCheck::Untrusted:
        return L"signed, but not under a root this machine trusts";
    case SignatureCheck::WrongSigner:
        return L"signed by another signer";
    }
    return L"";
}
