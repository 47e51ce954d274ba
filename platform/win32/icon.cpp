/*
 * Finds a module's ICON resource by numeric ID, checks its icon directory, picks one image and
 * copies it into a heap HICON__ that DestroyIcon deletes. An atomic count rises with each load and
 * falls with each destroy, for LiveIconCount.
 */
#include "win32/icon.h"

#include <atomic>
#include <cstring>
#include <new>

#include "win32/resources.h"

namespace {
std::atomic<long> g_liveIcons{0};

// Both readers take little-endian bytes.
uint16_t Read16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Read32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One image of an icon file: its directory entry's size and where its bytes are.
struct IconImage {
    int width;
    int height;
    int bitCount;
    size_t offset;
    size_t size;
};

// Reads the directory of an icon file; false when it is not one or an entry points outside it.
bool ReadIconDirectory(const unsigned char* data, size_t size, std::vector<IconImage>& out) {
    constexpr size_t kHeader = 6, kEntry = 16;
    // The header holds reserved 0, type 1 and the entry count.
    if (size < kHeader || Read16(data) != 0 || Read16(data + 2) != 1) return false;
    const size_t count = Read16(data + 4);
    // Every entry must fit, e.g. 2 entries need at least 6 + 32 = 38 bytes.
    if (count == 0 || size < kHeader + count * kEntry) return false;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = data + kHeader + i * kEntry;
        // Entry bytes: width at 0, height at 1 (0 means 256), bit count at 6, size at 8, offset at
        // 12.
        IconImage img{e[0] ? e[0] : 256, e[1] ? e[1] : 256, Read16(e + 6), Read32(e + 12), Read32(e + 8)};
        // Offset is tested first, so size - offset cannot wrap and offset + size is never summed.
        if (img.offset > size || img.size > size - img.offset || img.size == 0) return false;
        out.push_back(img);
    }
    return true;
}
}  // namespace

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type != IMAGE_ICON || !IS_INTRESOURCE(name)) return nullptr;
    const int id = int(reinterpret_cast<uintptr_t>(name));
    const ResourceEntry* res = FindModuleResource(module, u"ICON", id);
    if (!res) return nullptr;
    std::vector<IconImage> images;
    if (!ReadIconDirectory(res->data, res->size, images)) return nullptr;
    // The directory is never empty here, since a count of 0 is refused.
    const IconImage* chosen = &images.front();
    // E.g. cx = cy = 32 takes the first 32 by 32 entry; no match keeps the first.
    if (cx > 0 && cy > 0 && !(flags & LR_DEFAULTSIZE))
        for (const IconImage& img : images)
            if (img.width == cx && img.height == cy) {
                chosen = &img;
                break;
            }
    auto* icon = new (std::nothrow) HICON__;
    if (!icon) return nullptr;
    icon->width = chosen->width;
    icon->height = chosen->height;
    icon->bitCount = chosen->bitCount;
    icon->image.assign(res->data + chosen->offset, res->data + chosen->offset + chosen->size);
    ++g_liveIcons;
    return icon;
}

BOOL DestroyIcon(HICON icon) {
    // A null handle returns FALSE and leaves the count as it is.
    if (!icon) return FALSE;
    delete icon;
    --g_liveIcons;
    return TRUE;
}

long LiveIconCount() { return g_liveIcons.load(); }
