// Resource ids of the Windows program: shared by the .rc and the code.
#pragma once

#define IDI_ORVANEL 101
#define IDR_MAINMENU 102
#define IDD_DEBUGGER 103
#define IDD_ABOUT 104

// About box
#define IDC_ABOUT_TEXT 1020
#define IDC_ABOUT_FRAME 1021

// Debugger
#define IDC_DISASM_LIST 1002
#define IDC_TRACE_OPCODE 1004
#define IDC_REG_A 1005
#define IDC_REG_X 1006
#define IDC_REG_Y 1007
#define IDC_REG_PC 1008
#define IDC_REG_S 1009
#define IDC_REG_P 1010
#define IDC_FLAG_C 1011
#define IDC_FLAG_Z 1012
#define IDC_FLAG_I 1013
#define IDC_FLAG_D 1014
#define IDC_FLAG_V 1015
#define IDC_FLAG_N 1016
#define IDC_STACK_LIST 1017
#define IDC_LINE_CYCLE 1018
#define IDC_RASTER_LINE 1019
#define IDC_ROW_COUNTER 1020
#define IDC_TRACE_CYCLE 1022
#define IDC_BA_LOW 1023
#define IDC_OPCODE_CYCLE 1025

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
