/*
 * Answers the badging protocol from a list of pictures the instance owns. Creation validates the
 * caller's array and copies it with every picture's bytes; a failure midway is cleaned up through
 * the ordinary destroy function. Both protocol members recover the list from This and leave it
 * unchanged: GetImage hands out a copy and advances the caller's instance number, while
 * GetTextLocation derives a position from the screen size. The instance must stay allocated while
 * its protocol is installed.
 */
#include "platform/framework/OemBadging.h"

#include "core/Globals.h"
#include "core/Memory.h"

namespace {

OemBadgingStandIn* StandInOf(EFI_OEM_BADGING_PROTOCOL* protocol) {
    return reinterpret_cast<OemBadgingStandIn*>(protocol);
}

// Plain unsigned subtraction would wrap to a huge coordinate. On a screen 200 wide the prompt's x
// would be 100 - 120, and becomes 0.
UINTN SaturatingSubtract(UINTN value, UINTN amount) {
    return value > amount ? value - amount : 0;
}

// Picture number `instance` among those of kind `type`, or null.
const BadgingImage* FindImage(const OemBadgingStandIn* badging, UINT32 type, UINT32 instance) {
    UINT32 seen = 0;
    for (UINTN index = 0; index < badging->imageCount; index++) {
        const BadgingImage& image = badging->images[index];
        if (image.type != type) {
            continue;
        }
        // Only pictures of the requested kind are counted: in the list logo, badge, logo, instance
        // 1 of the logos is at index 2.
        if (seen == instance) {
            return &image;
        }
        seen++;
    }
    return nullptr;
}

// Yields one picture per call: a caller starts with *Instance at 0 and passes the advanced value
// back until it gets EFI_NOT_FOUND. *Type is only read.
EFI_STATUS EFIAPI GetImage(EFI_OEM_BADGING_PROTOCOL* This, UINT32* Instance, UINT32* Type,
                           EFI_BADGING_FORMAT* Format, UINT8** ImageData, UINTN* ImageSize,
                           EFI_BADGING_DISPLAY_ATTRIBUTE* Attribute, UINTN* CoordinateX,
                           UINTN* CoordinateY) {
    if (This == nullptr || Instance == nullptr || Type == nullptr || Format == nullptr ||
        ImageData == nullptr || ImageSize == nullptr || Attribute == nullptr ||
        CoordinateX == nullptr || CoordinateY == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const BadgingImage* image = FindImage(StandInOf(This), *Type, *Instance);
    if (image == nullptr) {
        return EFI_NOT_FOUND;
    }
    // Allocated before any output is written, so a call that fails leaves *Instance alone and a
    // retry asks for the same picture.
    auto* copy = static_cast<UINT8*>(AllocateBuffer(image->size));
    if (copy == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(copy, image->data, image->size);
    *ImageData = copy;
    *ImageSize = image->size;
    *Format = image->format;
    *Attribute = image->attribute;
    *CoordinateX = image->x;
    *CoordinateY = image->y;
    (*Instance)++;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetTextLocation(EFI_OEM_BADGING_PROTOCOL* This, UINT32 Location,
                                  UINTN ScreenWidth, UINTN ScreenHeight, UINTN* CoordinateX,
                                  UINTN* CoordinateY) {
    if (This == nullptr || CoordinateX == nullptr || CoordinateY == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Comes before the location is looked at, so an instance without pictures answers
    // EFI_NOT_FOUND even for an unknown location.
    if (StandInOf(This)->imageCount == 0) {
        return EFI_NOT_FOUND;
    }
    // On a 1024 x 768 screen the prompt goes to (512 - 120, 768 - 100) = (392, 668) and the POST
    // code to (1024 - 64, 768 - 40) = (960, 728).
    if (Location == BADGING_TEXT_SETUP_PROMPT) {
        *CoordinateX = SaturatingSubtract(ScreenWidth / 2, BADGING_PROMPT_LEFT_OF_CENTRE);
        *CoordinateY = SaturatingSubtract(ScreenHeight, BADGING_PROMPT_ABOVE_BOTTOM);
        return EFI_SUCCESS;
    }
    if (Location == BADGING_TEXT_POST_CODE) {
        *CoordinateX = SaturatingSubtract(ScreenWidth, BADGING_POST_CODE_LEFT_OF_RIGHT);
        *CoordinateY = SaturatingSubtract(ScreenHeight, BADGING_POST_CODE_ABOVE_BOTTOM);
        return EFI_SUCCESS;
    }
    return EFI_INVALID_PARAMETER;
}

void FreeImages(OemBadgingStandIn* badging) {
    for (UINTN index = 0; index < badging->imageCount; index++) {
        // The bytes were allocated by CopyImages, so const is dropped here only to free them. They
        // go before the array, which holds the only pointers to them.
        UINT8* data = const_cast<UINT8*>(badging->images[index].data);
        FreeAndClear(&data);
    }
    FreeAndClear(&badging->images);
    badging->imageCount = 0;
}

// The list and every picture's bytes are copied, so the caller's may go away.
EFI_STATUS CopyImages(OemBadgingStandIn* badging, const BadgingImage* images, UINTN count) {
    UINTN arraySize = 0;
    // A count whose array size overflows is reported as short memory.
    if (!CheckedMultiply(count, sizeof(BadgingImage), &arraySize)) {
        return EFI_OUT_OF_RESOURCES;
    }
    badging->images = static_cast<BadgingImage*>(AllocateZeroedBuffer(arraySize));
    if (badging->images == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN index = 0; index < count; index++) {
        auto* data = static_cast<UINT8*>(AllocateBuffer(images[index].size));
        if (data == nullptr) {
            return EFI_OUT_OF_RESOURCES;
        }
        CopyBytes(data, images[index].data, images[index].size);
        // The structure copy brings the caller's data pointer along, and the next line replaces it
        // with the owned one. imageCount grows only after that, so FreeImages meets owned buffers
        // only: if the third allocation fails, the count is 2 and two buffers are freed.
        badging->images[index] = images[index];
        badging->images[index].data = data;
        badging->imageCount = index + 1;
    }
    return EFI_SUCCESS;
}

bool ImagesValid(const BadgingImage* images, UINTN count) {
    // A null list is accepted only with a count of 0; a list that is not null may also have a
    // count of 0.
    if (images == nullptr) {
        return count == 0;
    }
    for (UINTN index = 0; index < count; index++) {
        if (images[index].data == nullptr || images[index].size == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

EFI_STATUS CreateOemBadgingStandIn(const BadgingImage* images, UINTN count,
                                   OemBadgingStandIn** badging) {
    if (badging == nullptr || !ImagesValid(images, count)) {
        return EFI_INVALID_PARAMETER;
    }
    auto* created =
        static_cast<OemBadgingStandIn*>(AllocateZeroedBuffer(sizeof(OemBadgingStandIn)));
    if (created == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    created->Protocol = {GetImage, GetTextLocation};
    // Without pictures the zeroed instance is already complete, with images null and imageCount 0.
    if (count != 0) {
        EFI_STATUS status = CopyImages(created, images, count);
        if (EFI_ERROR(status)) {
            // The partly filled instance is released here, and *badging is written only on
            // success.
            DestroyOemBadgingStandIn(&created);
            return status;
        }
    }
    *badging = created;
    return EFI_SUCCESS;
}

void DestroyOemBadgingStandIn(OemBadgingStandIn** badging) {
    if (badging == nullptr || *badging == nullptr) {
        return;
    }
    // The pictures go first, since they are reached through the instance.
    FreeImages(*badging);
    FreeAndClear(badging);
}

EFI_STATUS InstallOemBadgingStandIn(OemBadgingStandIn* badging, EFI_HANDLE* handle) {
    if (badging == nullptr || handle == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    return BootServices->InstallProtocolInterface(handle, &EFI_OEM_BADGING_PROTOCOL_GUID,
                                                  EFI_NATIVE_INTERFACE, &badging->Protocol);
}
