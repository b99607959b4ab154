// Resource numbers of Zelvik.exe, shared by the resource script and code.
#ifndef ZELVIK_UI_WIN32_RESOURCE_IDS_H
#define ZELVIK_UI_WIN32_RESOURCE_IDS_H

#define IDI_MAINICON 1
#define IDR_FONT_SONG 101  // Zelvik Song, RCDATA
#define IDR_FONT_SANS 102  // Zelvik Sans, RCDATA

#endif
