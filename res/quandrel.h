/* Resource and control identifiers of Quandrel, shared by the program and its resource
   script. */
#ifndef QUANDREL_RES_QUANDREL_H
#define QUANDREL_RES_QUANDREL_H

/* One number series runs through every group, 101 to 147 with no value used twice, so the next
   free number is 148. */
#define IDR_MAIN 101

#define IDD_ABOUT 102
#define IDD_BLINKBOX 103
#define IDD_ADDRENTRY 104
#define IDD_FINDTEXT 105
#define IDD_FINDHEX 106

#define IDC_ABOUT_TEXT 107
#define IDC_HEX_END 108
#define IDC_HEX_START 109
#define IDC_HEX_BYTES 110
#define IDC_TEXT_END 111
#define IDC_TEXT_START 112
#define IDC_TEXT_STRING 113
/* Numbered on from IDM_STOP_SCAN (136), so a range test from 107 to 139 would also catch the IDM_
   values 114 to 136. */
#define IDC_BLINK_TEXT 137
#define IDC_ADDR_ENTRY 138
#define IDC_ADDR_LABEL 139

#define IDM_ABOUT 114
#define IDM_ADDRESS_MENU 115
#define IDM_SPECIFY 116
/* Each step size takes two adjacent numbers, ADD odd and SUB one higher: 117 and 118 for 1, up to
   123 and 124 for 1000. */
#define IDM_ADD_1 117
#define IDM_SUB_1 118
#define IDM_ADD_10 119
#define IDM_SUB_10 120
#define IDM_ADD_100 121
#define IDM_SUB_100 122
#define IDM_ADD_1000 123
#define IDM_SUB_1000 124
#define IDM_SCAN_FORWARD 125
#define IDM_SCAN_BACKWARD 126
#define IDM_FIND_HEX 127
#define IDM_FIND_GDT 128
#define IDM_FIND_IDT 129
#define IDM_NEXT_HEX 130
#define IDM_NEXT_TEXT 131
#define IDM_FIND_TEXT 132
#define IDM_FIND_MENU 133
#define IDM_UNFREEZE 134
#define IDM_FREEZE 135
#define IDM_STOP_SCAN 136

#define IDD_CPUENTRY 140
#define IDC_CPU_LABEL 141
#define IDC_CPU_ENTRY 142
/* The IDM_ values resume here after the gap 137 to 142, so they form two ranges. */
#define IDM_LINEAR_VIEW 143
#define IDM_CHOOSE_CPU 144
#define IDM_SHOW_WALK 145
#define IDM_FIND_TSS 146
#define IDM_FIND_LDT 147

#endif /* QUANDREL_RES_QUANDREL_H */
