// GrayImage: the grid's storage.
#include "image/gray_image.h"

#include <cassert>

// The cast comes first, so the whole product is computed in size_t and not in int.
GrayImage::GrayImage(int rows, int cols, int bands)
    : rows_(rows),
      cols_(cols),
      bands_(bands),
      data_(static_cast<std::size_t>(rows) * cols * bands, 0) {
    assert(rows >= 0 && cols >= 0 && (bands == 1 || bands == 3));
}
