// Resource ids of the uninstall wizard, its pages and the confirmation.
#pragma once

// Dialog templates.
#define IDD_UNINSTALL_WIZARD 5244
#define IDD_UNINSTALL_CONFIRM 5310
#define IDD_UNINSTALL_INFO 5313
#define IDD_UNINSTALL_PAGE 5164

// Wizard.
#define IDC_WIZ_TITLE 5205
#define IDC_WIZ_LINE 5212
#define IDC_WIZ_PAGE_AREA 5127
#define IDC_WIZ_NEXT 5245
#define IDT_WIZARD 5136

// Confirmation and its page.
#define IDC_CONF_LINE 5311
#define IDC_CONF_PAGE_AREA 5312
#define IDC_INFO_PROGRAM_ICON 5314
#define IDC_INFO_QUESTION 5315
#define IDC_INFO_BIN 5317
#define IDC_INFO_GRID 5318
#define IDC_INFO_RESTORE 5320
#define IDT_INFO_ANIMATION 5319

// Uninstall page.
#define IDC_STEP1_ICON 5173
#define IDC_STEP2_ICON 5174
#define IDC_STEP3_ICON 5175
#define IDC_SCAN_MODES 5176
#define IDC_STEP1_TEXT 5177
#define IDC_STEP2_TEXT 5178
#define IDC_STEP3_TEXT 5179
#define IDC_MODE_SAFE 5166
#define IDC_MODE_MODERATE 5167
#define IDC_MODE_ADVANCED 5168
#define IDC_SCAN_PROGRESS 5169
// The running count of found items under the marquee.
#define IDC_SCAN_FOUND 5170
#define IDT_UNINSTALL_PAGE 5194

// Icons.
#define IDI_STEP_FAILED 5181
#define IDI_STEP_CURRENT 5185
#define IDI_STEP_SECOND 5186
#define IDI_STEP_DONE 5187
#define IDI_PROGRAM_DEFAULT 5029
#define IDI_RECYCLE_BIN 5316
#define IDI_APP_DEFAULT 5520

// Windows-app and forced-uninstall pages.
#define IDD_WINAPP_PAGE 5521
#define IDD_FORCED_WITH_BUILTIN_PAGE 5182
#define IDD_FORCED_NO_BUILTIN_PAGE 5183
#define IDC_SCAN_STEP_TEXT 5184
#define IDT_FORCED_NO_BUILTIN 5188
#define IDT_STEPS_PAGE 5189
// Leftover registry tree items, in image-list order: root, key, value, found key.
#define IDI_REGTREE_ROOT 8744
#define IDI_REGTREE_KEY 8745
#define IDI_REGTREE_VALUE 8746
#define IDI_REGTREE_FOUND_KEY 8747
