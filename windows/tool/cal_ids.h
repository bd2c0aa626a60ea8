// Resource ids of the calibration screen, its result dialog and the settings
// dialog (included by resource.h).
#pragma once

#define IDD_VELMIRA_CAL 136
#define IDD_VELMIRA_CALEND 137
#define IDD_VELMIRA_SET 138

// Result dialog.
#define IDC_CALEND_YES 1000
#define IDC_CALEND_NO 1001
#define IDC_CALEND_ACCURACY 1005
#define IDC_CALEND_QUESTION 1006

// Settings dialog.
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
