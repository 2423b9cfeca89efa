// The built-in colormaps. Each map is a row of colour stops spread evenly
// over the 256 entries and blended with a smoothstep between neighbours, so
// every map is smooth; the stops were chosen by hand, map by map.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cmap.h"

namespace {

// The position of a row is its map number, which the dialog's named maps and the cmap keyword of
// the control-point text refer to, so reordering rows changes the colours those numbers give. The
// format is strict because the code below finds stops by offset: six hex digits per stop, one
// space between stops and none at either end. A row needs at least two stops, since every entry is
// blended from a pair.
const char *const stops[NCMAPS] = {
    /*  0 */ "000000 3b0a45 a3195b f6842a fde978 ffffff",
    /*  1 */ "02010a 0d2b52 1f6f8b 66c2a5 e6f598",
    /*  2 */ "1a0d00 6b2e05 c9641c f2b24b fff1c1",
    /*  3 */ "000814 001d3d 003566 ffc300 ffd60a",
    /*  4 */ "10002b 3c096c 7b2cbf c77dff e0aaff",
    /*  5 */ "0b090a 161a1d 660708 a4161a e5383b f5f3f4",
    /*  6 */ "03071e 370617 6a040f 9d0208 dc2f02 f48c06 ffba08",
    /*  7 */ "012a4a 2a6f97 61a5c2 a9d6e5 f1faee",
    /*  8 */ "081c15 1b4332 40916c 95d5b2 d8f3dc",
    /*  9 */ "2b2d42 8d99ae edf2f4 ef233c d90429",
    /* 10 */ "3d1e05 8a4b0f d98e04 f2c14e f7e3a1 fffbe6 c97b1a",
    /* 11 */ "0f0f0f 3a2c1f 7f5539 a68a64 ede0d4",
    /* 12 */ "001219 005f73 0a9396 94d2bd e9d8a6 ee9b00 ca6702 bb3e03 ae2012",
    /* 13 */ "14213d fca311 e5e5e5 ffffff 14213d",
    /* 14 */ "22223b 4a4e69 9a8c98 c9ada7 f2e9e4",
    /* 15 */ "0d1b2a 1b263b 415a77 778da9 e0e1dd",
    /* 16 */ "2d00f7 6a00f4 a100f2 d100d1 f20089 ff5c8a",
    /* 17 */ "004b23 007200 38b000 9ef01a ccff33",
    /* 18 */ "590d22 800f2f a4133c ff4d6d ffb3c1 fff0f3",
    /* 19 */ "03045e 0077b6 00b4d8 90e0ef caf0f8",
    /* 20 */ "2b0a14 6e1230 b5375b e56b8a f7a8bd fde2ea ffffff",
    /* 21 */ "1b1b1e 373f51 58a4b0 a9bcd0 d8dbe2",
    /* 22 */ "250902 38040e 640d14 800e13 ad2831 e0a96d",
    /* 23 */ "0c0a3e 7b1e7a b33f62 f9564f f3c677",
    /* 24 */ "000000 14213d 2a9d8f e9c46a f4a261 e76f51",
    /* 25 */ "ff006e fb5607 ffbe0b 8338ec 3a86ff",
    /* 26 */ "10451d 155d27 1a7431 25a244 4ad66d b7efc5",
    /* 27 */ "240046 3c096c 5a189a 7b2cbf 9d4edd ff9e00",
    /* 28 */ "000000 1d3557 457b9d a8dadc f1faee e63946",
    /* 29 */ "582f0e 7f4f24 936639 a68a64 b6ad90 c2c5aa 656d4a",
    /* 30 */ "0a0908 22333b eae0d5 c6ac8f 5e503f",
    /* 31 */ "001845 023e7d 0353a4 33415c 979dac ffffff",
    /* 32 */ "f72585 b5179e 7209b7 560bad 480ca8 3a0ca3 3f37c9 4361ee 4cc9f0",
    /* 33 */ "03071e 023e8a 0096c7 48cae4 ade8f4 ffffff",
    /* 34 */ "1a1a1a 4d194d 993399 e6b3e6 ffffff",
    /* 35 */ "2f1300 6f2d0c b5651d e6a756 f8e5b6",
    /* 36 */ "000000 0b3d0b 1e7b1e 6fcf3c d7ff7a",
    /* 37 */ "3d0000 950101 ff0000 ff8c00 ffd000 fff5b8",
    /* 38 */ "00010d 1a1446 3d2c8d 916bbf c996cc ffe6f7",
    /* 39 */ "0b132b 1c2541 3a506b 5bc0be 6fffe9",
    /* 40 */ "4a0404 8c1c13 bf4342 e7d7c1 a78a7f 735751",
    /* 41 */ "06070e 29524a 94a187 c5afa0 e9bcb7",
    /* 42 */ "000000 330000 990000 ff3300 ffcc00 ffffcc",
    /* 43 */ "011627 2ec4b6 e71d36 ff9f1c fdfffc",
    /* 44 */ "1e0f1c 5c2a4d 9e4770 e27d60 f4d35e",
    /* 45 */ "0d0221 0f084b 26408b a6cfd5 c2e7d9",
    /* 46 */ "111d13 415d43 709775 8fb996 a1cca5",
    /* 47 */ "231942 5e4b8b a992e2 e8d7f1 ffffff",
    /* 48 */ "000000 2e1a47 6247aa a06cd5 e2cfea",
    /* 49 */ "3c1518 69140e a44200 d58936 fffb7d",
    /* 50 */ "0a0a0a 1f4e5f 37a7a8 a8e6cf fdffab ffd3b6 ffaaa5",
    /* 51 */ "16001e 5a0e38 a4243b d8973c bd632f 273e47",
    /* 52 */ "000000 00204a 005494 4d9de0 e1bc29 e15554",
    /* 53 */ "0b0033 370031 832232 ce8964 eaf27c",
    /* 54 */ "2e294e 541388 d90368 f1e9da ffd400",
    /* 55 */ "050505 1b998b ed217c 2d3047 fffd82 ff9b71",
    /* 56 */ "001427 708d81 f4d58d bf0603 8d0801",
    /* 57 */ "0f0e0e 541212 8b9a46 eeeeee",
    /* 58 */ "000000 191970 4169e1 87cefa ffffff ffd700",
    /* 59 */ "1b0c2f 4b1d3f 8e3b46 e07a5f f2cc8f f4f1de",
    /* 60 */ "00171f 003459 007ea7 00a8e8 ffffff",
    /* 61 */ "2b061e 875053 c89f9c e2cfc9 f6f2f0",
    /* 62 */ "0c1618 004643 faf4d3 d1ac00 f6be9a",
    /* 63 */ "11001c 3a015c 7b2cbf b5179e e0aaff 290025",
    /* 64 */ "1f2041 4b3f72 ffc857 119da4 19647e",
    /* 65 */ "000000 2c0703 890620 b6465f da9f93 ebd4cb",
    /* 66 */ "03012c 190e4f 440381 ec4067 f4743b f9c784",
    /* 67 */ "101010 595959 a6a6a6 f2f2f2 ffffff",
    /* 68 */ "0a2540 15566b 2e8a8f 7fc4b8 e8dcb5 d9b77e a8783f f4efe3",
    /* 69 */ "2d0320 6b0f3a b8336a e79cc2 fbe4f0",
    /* 70 */ "120326 3b0a4d 6d1a6e 9e2a5e c2553c d89a2b e8d36a f5f2d0",
    /* 71 */ "000c14 04395e 0e7490 38b2ac 9ae6b4 f0fff4",
    /* 72 */ "000000 1b1035 4c1d6b 9a2d7a e0586a f99c57 fde39a ffffff",
    /* 73 */ "0a1f0d 2d5a27 6b8f2f c8b448 f2e3a0 ffffff",
    /* 74 */ "170312 33032f 531253 a44a3f f19c79 f6f4d2",
    /* 75 */ "06141b 11302d 2f5d3a 6f8f3b b9b34a f0d58a e8935a a84a4a 4a1f3d",
    /* 76 */ "1c0b19 140d4f 4ea699 2dd881 6fedb7",
    /* 77 */ "000000 012a36 02577a 0496c7 80d0f0 f5fbff",
    /* 78 */ "3e2723 6d4c41 a1887f d7ccc8 efebe9",
    /* 79 */ "0e0718 2c0f4a 5b1f86 8e44ad c39bd3 f1e6f6 6a9a3a 2e5e1e",
    /* 80 */ "000000 2b0000 6b0000 b30000 ff3d00 ff9e40 fff3e0",
    /* 81 */ "051923 0c3b2e 6d9773 b9d2b1 f1f7ed",
    /* 82 */ "1a0033 4b0082 8a2be2 da70d6 ffb6c1 fff0f5",
    /* 83 */ "000000 262626 4d4d4d 808080 b3b3b3 e6e6e6 ffffff",
};

// A stop's channel c (0 red, 1 green, 2 blue).
int stop_channel(const char *hex, int c) {
  // The two digits are copied out and terminated because strtol would otherwise read on through
  // the rest of the stop. For the stop "1a2b3c", channel 1 is "2b", which gives 43.
  char two[3] = {hex[2 * c], hex[2 * c + 1], 0};
  return (int)std::strtol(two, nullptr, 16);
}

// All the maps are expanded in the constructor, so a lookup is plain indexing and no text is
// parsed after that. The bytes take 84 * 256 * 3 = 64512 bytes.
struct Table {
  unsigned char maps[NCMAPS][256][3];
  Table() {
    for (int m = 0; m < NCMAPS; m++) {
      const char *list = stops[m];
      // A row of n stops is 7n - 1 characters long, as the last stop has no space after it. Adding
      // 1 makes the division exact: 41 characters give 42 / 7 = 6 stops.
      const int n = (int)(std::strlen(list) + 1) / 7;
      for (int e = 0; e < 256; e++) {
        // The position is measured in stops and runs from 0 at entry 0 to n - 1 at entry 255, so
        // both end stops appear unblended. With 6 stops it advances by 5 / 255 per entry, which
        // puts a stop on every 51st entry.
        const double pos = e * (n - 1) / 255.0;
        // The last entry sits exactly on the last stop, which has no right-hand neighbour. It is
        // treated as the end of the final pair, with a = n - 2 and f = 1; otherwise a + 1 would
        // point past the end of the string.
        const int a = pos >= n - 1 ? n - 2 : (int)pos;
        // The smoothstep is 0 at f = 0 and 1 at f = 1 and is flat at both ends, so neighbouring
        // pairs join without a kink. At f = 0.25 it gives 0.0625 * 2.5 = 0.15625.
        const double f = pos - a, s = f * f * (3.0 - 2.0 * f);
        for (int c = 0; c < 3; c++) {
          const double lo = stop_channel(list + 7 * a, c), hi = stop_channel(list + 7 * (a + 1), c);
          // Since s lies between 0 and 1, the blend stays between two byte values and the cast
          // cannot wrap. Going from 0 to 100 at f = 0.25 gives 15.625, which is rounded to 16.
          maps[m][e][c] = (unsigned char)std::lround(lo + (hi - lo) * s);
        }
      }
    }
  }
};

}  // namespace

// The result points at the first map, so the_cmaps()[index] is a map of 256 colours. The index is
// not checked here; get_cmap brings it into range before using it.
const unsigned char (*the_cmaps(void))[256][3] {
  // A local static is built on the first call and only once, even if threads race to it. It lasts
  // until the program exits, so callers may keep the pointer and must not free it.
  static const Table table;
  return table.maps;
}
