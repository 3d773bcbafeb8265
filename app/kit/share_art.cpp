// The share picture's artwork, pulled into read-only data by the assembler
// like the fonts. Drawn by scripts/artwork.py.

#include "app/kit/embed.h"
#include "app/kit/share.h"

#ifndef KESTRANE_IMAGE_DIR
#error "KESTRANE_IMAGE_DIR names the folder of the pictures to embed"
#endif

#define KESTRANE_EMBED_IMAGE(name, file) \
    KESTRANE_EMBED_FILE("kestrane_image_" name, KESTRANE_IMAGE_DIR "/" file)

KESTRANE_EMBED_IMAGE("share_background", "share-background.png");
KESTRANE_EMBED_IMAGE("share_icon", "share-icon.png");

extern "C" {
extern const uint8_t kestrane_image_share_background[], kestrane_image_share_background_end[];
extern const uint8_t kestrane_image_share_icon[], kestrane_image_share_icon_end[];
}

namespace share {

Art Art::embedded() {
    return Art{
        {kestrane_image_share_background,
         static_cast<size_t>(kestrane_image_share_background_end - kestrane_image_share_background)},
        {kestrane_image_share_icon, static_cast<size_t>(kestrane_image_share_icon_end - kestrane_image_share_icon)},
    };
}

}  // namespace share
