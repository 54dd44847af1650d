/* Defines one global int, which starts at zero. */
int kaju_version_stub;
