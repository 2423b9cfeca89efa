// The image data of a PNG file (its IDAT stream): rows filtered and deflated
// in strips on several threads, the strips joined into one zlib stream.
// Each strip but the last ends on a byte boundary with a sync flush, so the
// pieces follow one another as one stream; the stream's Adler-32 is combined
// from the strips'. Strips have a fixed height and each row's filter depends
// only on that row and the one above, so the bytes do not depend on the
// number of threads.
#ifndef KELO_HOST_PNG_IMAGE_DATA_H
#define KELO_HOST_PNG_IMAGE_DATA_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kelo::host {

struct PngDataLayout {
  size_t rowbytes = 0;  // bytes of one row, without the filter byte
  int height = 0;
  int pixel_bytes = 1;  // distance of the Sub, Average and Paeth filters
};

struct PngDataOptions {
  // zlib level 0..9. Level 0 stores the rows unfiltered; 1..9 choose each
  // row's filter by the smallest sum of its bytes taken as signed values.
  int level = 2;
  unsigned threads = 1;  // workers beside the calling thread; 1 or less: none
  int strip_rows = 0;    // rows of a strip; 0: about 256 KiB of data each
};

// Rows are asked for top to bottom on the calling thread: fill(y, dst)
// writes row y's rowbytes bytes to dst. emit(data, n) takes the stream's
// pieces in order, on the calling thread (one piece per strip, the zlib
// header in the first and the checksum in the last); its false stops the
// writing and leaves its error as the message. False with error when
// memory runs out or emit fails.
bool write_png_image_data(const PngDataLayout &layout, const PngDataOptions &options,
                          const std::function<void(int y, uint8_t *dst)> &fill,
                          const std::function<bool(const uint8_t *data, size_t n)> &emit,
                          std::string &error);

// The strip height write_png_image_data takes for strip_rows 0.
int png_strip_rows(size_t rowbytes);

}  // namespace kelo::host

#endif
