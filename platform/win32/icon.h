// Icons loaded from a module's ICON resources. An icon handle is a heap object that holds the
// chosen image of the icon file; DestroyIcon frees it.
#pragma once
#include <cstdint>
#include <vector>

#include "com/wintypes.h"

// The object behind an HICON: the size of the chosen image and its bytes (the image's DIB as
// the icon file carries it).
struct HICON__ {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::vector<BYTE> image;
};

using HANDLE = void*;

// A numeric resource ID passed where a resource name is expected.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_DEFAULTSIZE = 0x0040;

// Loads the ICON resource `name` (a numeric ID made with MAKEINTRESOURCEW) of the module. Of the
// images in the icon file the one of size cx by cy is taken, else the first; cx and cy of 0
// (or LR_DEFAULTSIZE) take the first. Only IMAGE_ICON is supported. Null when the module has no
// such resource or the file is not a well-formed icon.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);

// Icons loaded and not yet destroyed in this process, for leak checks in tests.
long LiveIconCount();
