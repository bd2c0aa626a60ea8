// Resource ids of Tessaron for Windows. Controls are addressed by these ids;
// several dialogs use the same number for controls of their own.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Dialogs
#define IDD_TESSARON_DIALOG 102  // CVelmiraToolMenuDlg, the main dialog
#define IDD_SMO 139              // CVelmira_smo, multi-touch
#define IDD_RESTART 141          // CVelmira_restart, the two-line yes/no prompt
#define IDD_VER 143              // CVelmira_ver, version

// Icons
#define IDR_MAINFRAME 128
#define IDI_CALIBRATE 129
#define IDI_SETTINGS 130
#define IDI_MULTITOUCH 131

// Main dialog (102)
#define IDC_CALIBRATE 1000
#define IDC_SETTINGS 1001
#define IDC_MULTITOUCH 1002
#define IDC_STATUS 1004
#define IDC_STATUS_REASON 1038
#define IDC_MULTITOUCH_TEXT 1024
#define IDC_TITLE 1026
#define IDC_VERSION_LINK 1031
#define IDC_RESET 1037

// Multi-touch dialog (139)
#define IDC_SMO_TEXT 1006
#define IDC_SMO_ENABLE 1030
#define IDC_SMO_LEVEL 1031
#define IDC_SMO_OK 1032
#define IDC_SMO_CANCEL 1033
#define IDC_SMO_APPLY 1034
#define IDC_SMO_LOW 1035
#define IDC_SMO_HIGH 1036

// Yes/no prompt (141): two lines the caller sets
#define IDC_PROMPT_LINE1 1025
#define IDC_PROMPT_LINE2 1006

// Version dialog (143)
#define IDC_VER_TITLE 1025
#define IDC_VER_PROGRAM 1006
#define IDC_VER_FIRMWARE 1032
#define IDC_VER_HARDWARE 1033
#define IDC_VER_SERIAL 1034
#define IDC_VER_BATCH 1035
#define IDC_VER_MODEL 1036

// ---- Calibration screen (136), its result dialog (137), settings (138) ----------
#define IDD_VELMIRA_CAL 136
#define IDD_VELMIRA_CALEND 137
#define IDD_VELMIRA_SET 138

// Result dialog (137)
#define IDC_CALEND_YES 1000
#define IDC_CALEND_NO 1001
#define IDC_CALEND_ACCURACY 1005
#define IDC_CALEND_QUESTION 1006

// Settings dialog (138)
#define IDC_SET_ROTATION 1036
#define IDC_SET_OK 1040
#define IDC_SET_CANCEL 1041
#define IDC_SET_TOUCH 1043
#define IDC_SET_RIGHT 1044
#define IDC_SET_SPEED 1045
#define IDC_SET_RANGE 1046
#define IDC_SET_DURATION 1047
#define IDC_SET_RIGHTRANGE 1048
#define IDC_SET_SLOWER 1049
#define IDC_SET_FASTER 1050
#define IDC_SET_SMALLER 1051
#define IDC_SET_LARGER 1052
#define IDC_SET_SHORTER 1053
#define IDC_SET_LONGER 1054
#define IDC_SET_RIGHTSMALLER 1055
#define IDC_SET_RIGHTLARGER 1056
