#include "channel_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ChannelTables test_tables() {
  ChannelTables t;
  for (int v = 0; v < 256; v++) {
    t.table[0][v] = (guint8)(255 - v);
    t.table[1][v] = (guint8)(v * 7 + 1);
    t.table[2][v] = (guint8)((v * v) >> 3);
  }
  return t;
}

// Every row length from 0 to 300 pixels (so every tail and block phase
// occurs), starting at odd offsets, RGB and RGBA, out of place and in place:
// the dispatched loop, the portable loop and the tables read pixel by pixel
// agree.
TEST(ChannelTables, EveryLengthAndLayoutMapsByTheTables) {
  ChannelTables t = test_tables();
  for (guint bpp : {3u, 4u})
    for (gsize width = 0; width <= 300; width++) {
      std::vector<guchar> src(width * bpp + 5);
      for (gsize i = 0; i < src.size(); i++) src[i] = (guchar)(i * 151 + width);
      const guchar *in = src.data() + 5;
      std::vector<guchar> fast(width * bpp), portable(width * bpp);
      map_channels_row(in, fast.data(), width, bpp, t);
      map_channels_row_portable(in, portable.data(), width, bpp, t);
      std::vector<guchar> inplace(in, in + width * bpp);
      map_channels_row(inplace.data(), inplace.data(), width, bpp, t);
      for (gsize p = 0; p < width; p++)
        for (guint c = 0; c < bpp; c++) {
          guchar want = c < 3 ? t.table[c][in[p * bpp + c]] : in[p * bpp + c];
          ASSERT_EQ(fast[p * bpp + c], want) << "bpp " << bpp << " width " << width << " px " << p;
          ASSERT_EQ(portable[p * bpp + c], want) << "bpp " << bpp << " width " << width;
          ASSERT_EQ(inplace[p * bpp + c], want) << "bpp " << bpp << " width " << width;
        }
    }
}

}  // namespace
