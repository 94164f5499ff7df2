#pragma once
// Numbers of the dialog templates, controls and strings in the language
// libraries. setup.exe finds all of them by these numbers.

#include <windows.h>

// Dialog templates.
#define IDD_FRAME 10702
#define IDD_WELCOME 2001
#define IDD_DESTINATION 2002
#define IDD_LICENCE 2003
#define IDD_COPY 2004
#define IDD_SHORTCUTS 2005
#define IDD_ADVERTISEMENT 2006
#define IDD_FINISH 2009
#define IDD_FEEDBACK 2013
#define IDD_CHOICE 2014
#define IDD_REMOVAL 2015
#define IDD_SCOPE 2025
#define IDD_MAIL 2090

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Wizard frame.
#define IDC_HELP_BUTTON 9
#define IDC_BACK 10780
#define IDC_NEXT 10781
#define IDC_HEADER_TITLE 10782
#define IDC_HEADER_TEXT 10783
#define IDC_PAGE_AREA 10791
#define IDC_HEADER_AREA 10792
#define IDC_HEADER_ICON 10793
#define IDC_FRAME_MAKER 901  // hidden when the frame is built

// Pages. Several pages reuse the same numbers for controls of the same role.
#define IDC_PROGRESS 901  // placeholder that becomes the progress bar
#define IDC_MODE_NEW 221
#define IDC_MODE_REPAIR 222
#define IDC_MODE_UPDATE 223
#define IDC_LICENCE_TEXT 201
#define IDC_LICENCE_PRINT 101
#define IDC_LICENCE_ACCEPT 241
#define IDC_DEST_FOLDER 201
#define IDC_DEST_BROWSE 101
#define IDC_COPY_STATUS 201
#define IDC_SCOPE_USER 221
#define IDC_SCOPE_MACHINE 222
#define IDC_LINKS_USER 221
#define IDC_LINKS_ALL 222
#define IDC_LINKS_NONE 223
#define IDC_LINKS_DESKTOP 241
#define IDC_AD_TEASER1 280
#define IDC_AD_TEASER2 281
#define IDC_AD_DESCRIPTION 201
#define IDC_AD_URL 101
#define IDC_FINISH_PICTURE 2070
#define IDC_FINISH_TEXT 281
#define IDC_FEEDBACK_TEXT 202
#define IDC_FEEDBACK_SEND 110
#define IDC_CHOICE_TEXT 201
#define IDC_CHOICE_KEEP 221
#define IDC_CHOICE_ALL 222
#define IDC_REMOVAL_TEXT 201
#define IDC_REMOVAL_DONE 202

// Mail window.
#define IDC_MAIL_TO 1001
#define IDC_MAIL_FROM 1002
#define IDC_MAIL_SUBJECT 1003
#define IDC_MAIL_BODY 1004
#define IDC_MAIL_STATUS 1005
#define IDC_MAIL_SEND 1009

// Frame and page geometry in dialog units.
#define FRAME_WIDTH 330
#define PAGE_X 7
#define PAGE_Y 44
#define PAGE_WIDTH 316
#define PAGE_HEIGHT 140
