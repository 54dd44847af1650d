/*
 * Numeric resource identifiers for the about dialog and its steps control.
 */
#pragma once
#define IDD_ABOUT 100
#define IDC_STEPS 1001
