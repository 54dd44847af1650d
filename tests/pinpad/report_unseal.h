/* The maker's side of the sealed device report, for the tests. */
#ifndef REPORT_UNSEAL_H
#define REPORT_UNSEAL_H

/* Installs the public half of the test key as the report-key setting. */
int  UNSEAL_InstallKey(void);
/* Prints "unseal padded=<n> clear=<report>" or "unseal problem=<what>";
 * since: the time (seconds since 1970) before the report was asked for. */
void UNSEAL_Print(const char *text, long long since);

#endif
