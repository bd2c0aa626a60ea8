// Resource ids of Brimlet.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_ABOUTBOX 100
#define IDD_VLMSTARTUP_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_CLEAR 3
#define IDC_LOG 1000
#define IDC_CLOSESERVICE 1001
// The low four bits must stay zero, because HandleMessage masks them off with 0xFFF0.
#define IDM_ABOUTBOX 0x0010
