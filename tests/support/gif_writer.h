// gif_writer.h: builds GIF files byte by byte for the decoder's tests,
// benchmarks and fuzz seeds.
//
// Every field of a GIF89a file can be set, overridden with a raw value, or
// left out, so the tests can make well-formed files as well as the broken
// ones a decoder meets in the wild. The LZW encoder is written here from the
// GIF89a format; it packs its codes with the same code-width rules a decoder
// uses, so the two stay in step by construction.
//
// Pixels can be written as strings, one character per pixel: '0'-'9' are
// indices 0-9, 'a'-'z' are 10-35 and 'A'-'Z' are 36-61. Whitespace in such a
// string is skipped, so a picture can be laid out in rows.
//
// Only the C++ standard library is used (no Allegro), and every misuse that
// could not make a meaningful file throws std::invalid_argument.
#ifndef GIFANIM_TESTS_GIF_WRITER_H
#define GIFANIM_TESTS_GIF_WRITER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gif_test {

using bytes = std::vector<std::uint8_t>;

struct rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// ---------------------------------------------------------------- pixels

// The character for index i (0..61); '?' for anything else.
char index_char(int i);
// The index for character c, or -1 when c is not in the alphabet.
int char_index(char c);
// Indices from a pixel string; whitespace is skipped, other characters
// outside the alphabet throw.
std::vector<std::uint8_t> parse_pixels(std::string_view text);
// A picture as text: w characters a row, rows ended by '\n'. Missing pixels
// show as '.', indices above 61 as '?'. Meant for EXPECT_EQ on two canvases,
// which then prints both pictures.
std::string canvas_string(const std::vector<std::uint8_t>& pixels, int w, int h);

// n colours (n <= 512) that stay distinct after cutting each component to 5
// or 6 bits, so that a test can map a decoded colour back to its index at
// any Allegro colour depth. Entry 0 is black.
std::vector<rgb> distinct_palette(int n);

enum class pattern {
  noise,   // every pixel random: the worst case for LZW
  bands,   // colour grows left to right in vertical bands: short rows repeat
  solid,   // one colour: the longest LZW strings
  shapes,  // a few flat bands with filled circles and boxes, as in cartoons
};
// A deterministic w*h picture with indices below `colours` (1..256).
std::vector<std::uint8_t> pattern_pixels(int w, int h, int colours, unsigned seed, pattern kind);

// ---------------------------------------------------------------- LZW

struct lzw_options {
  int sub_block_size = 255;  // data bytes in each sub-block, 1..255
  bool leading_clear = true;  // start the code stream with a clear code
  // Extra clear codes: one after every `clear_every` data codes counted
  // since the last clear (0: none), and one after the first n data codes
  // for each n in `clear_at` (0: before any data; a repeated n repeats the
  // clear). Data codes are the codes of pixel strings, not clear/end codes.
  int clear_every = 0;
  std::vector<std::size_t> clear_at;
  // When the table holds 4096 entries: false (the usual way) sends a clear
  // code; true sends none and goes on with 12-bit codes and no new entries.
  bool keep_full_table = false;
  bool end_code = true;
  // Imitates a common encoder that leaves out the last byte of the data
  // when that byte would only hold zero bits of the end code. Has an effect
  // only when the stream ends with an end code laid out that way.
  bool drop_last_zero_byte = false;
  // Keep only this many bytes of LZW data (before the sub-block split);
  // negative keeps all. The sub-blocks and their terminator stay well formed.
  long truncate_data = -1;
};

// The smallest LZW minimum code size (at least 2) that holds every index.
int min_code_size_for(const std::vector<std::uint8_t>& pixels);

// The code stream for `pixels` (clear, data and end codes, in order).
// min_code_size must be 2..11 and every pixel below 1 << min_code_size.
std::vector<int> lzw_codes(const std::vector<std::uint8_t>& pixels, int min_code_size,
                           const lzw_options& options = {});

// Packs codes LSB first into bytes. Each code's width follows the decoder:
// min_code_size + 1 after the start and after every clear code; after each
// code that makes a table entry (every code but the first after a clear,
// clear and end codes, and none once 4096 entries exist) the width grows by
// one when the next entry would be 1 << width, up to 12. A non-zero
// widths[i] (1..16) writes code i with that width instead, for malformed
// streams; the rule's state moves on as usual. Codes that name no string
// are packed like any other. min_code_size: 1..11.
bytes pack_codes(const std::vector<int>& codes, int min_code_size,
                 const std::vector<int>& widths = {});

// LZW data for `pixels`: lzw_codes() packed with pack_codes(), then
// drop_last_zero_byte and truncate_data applied. No sub-blocks.
bytes lzw_encode(const std::vector<std::uint8_t>& pixels, int min_code_size,
                 const lzw_options& options = {});

// `data` cut into sub-blocks of `size` bytes (1..255), each led by its
// length byte, and a zero-length terminator when `terminator` is set.
bytes sub_blocks(const bytes& data, int size = 255, bool terminator = true);

// The image rows in the order an interlaced image stores them:
// 0, 8, 16, ..., then 4, 12, ..., then 2, 6, 10, ..., then 1, 3, 5, ...
std::vector<int> interlace_order(int height);

// ---------------------------------------------------------------- blocks

struct graphic_control {
  std::uint16_t delay = 0;  // hundredths of a second
  int transparent = -1;     // index 0..255, or -1 for the flag clear
  int disposal = 0;         // 0..7
  bool user_input = false;
  // The block size byte. Other than 4 the block holds that many bytes: the
  // usual 4 cut short or followed by zeros.
  int block_size = 4;
  // The transparent index byte when not -1, whatever the flag says.
  int transparent_byte = -1;
};

struct plain_text {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;  // text grid
  std::uint8_t cell_width = 8, cell_height = 8;
  std::uint8_t foreground = 1, background = 0;
  std::string text;
};

struct image {
  image() = default;
  image(std::uint16_t width, std::uint16_t height, std::string_view pixel_text);
  image(std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> pixel_indices);
  image(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
        std::string_view pixel_text);
  image(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
        std::vector<std::uint8_t> pixel_indices);

  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  // Row by row, top to bottom. The count need not be width * height (to make
  // too much or too little data), except for an interlaced image.
  std::vector<std::uint8_t> pixels;
  // A local colour table; padded to a power of two (at least 2) with black
  // unless local_size_field is set, in which case the colours are written as
  // given and the size field says local_size_field (0..7).
  std::optional<std::vector<rgb>> local_colours;
  int local_size_field = -1;
  // Sets the flag, and stores the rows in interlaced order.
  bool interlaced = false;
  // The descriptor's packed byte as given (0..255) instead of the computed one.
  int packed = -1;
  // The minimum code size the data is encoded with; -1 picks
  // min_code_size_for(pixels) (2 for raw codes).
  int min_code_size = -1;
  // The minimum code size byte written, when it must differ from the above.
  int min_code_size_byte = -1;
  lzw_options lzw;

  // Instead of encoding the pixels: these codes, packed with pack_codes()
  // (`code_widths` as there), then cut into sub-blocks with the lzw options.
  std::optional<std::vector<int>> codes;
  std::vector<int> code_widths;
  // Instead of any data: these bytes, verbatim, after the minimum code size
  // byte. They must hold the sub-blocks and terminator themselves (or not).
  std::optional<bytes> raw_data;
};

// Builds a GIF file: the header and logical screen are set any time before
// build(); every other block is added in file order.
class gif_writer {
 public:
  // The first 6 bytes, "GIF89a" by default; written as given, any length.
  gif_writer& signature(std::string_view text);
  gif_writer& screen(std::uint16_t width, std::uint16_t height);
  // The global colour table, padded to a power of two (at least 2) with
  // black; its size field and flag are computed.
  gif_writer& global_colours(std::vector<rgb> colours);
  // A size field (0..7) written instead of the computed one; the colours
  // are then written as given, without padding.
  gif_writer& global_size_field(int field);
  // The screen descriptor's packed byte as given.
  gif_writer& screen_packed(std::uint8_t packed);
  gif_writer& background(std::uint8_t index);
  gif_writer& aspect(std::uint8_t ratio);

  gif_writer& gce(const graphic_control& control);
  gif_writer& gce(std::uint16_t delay, int transparent = -1, int disposal = 0);
  gif_writer& comment(std::string_view text);
  // An application extension: the block of len(identifier) bytes (normally
  // 8 identifier + 3 authentication code bytes), then the given sub-blocks.
  gif_writer& application(std::string_view identifier, const std::vector<bytes>& blocks);
  // The NETSCAPE2.0 loop block; 0 loops forever.
  gif_writer& netscape_loop(std::uint16_t loops);
  gif_writer& text(const plain_text& block);
  // Any extension: 0x21, label, the sub-blocks (at most 255 bytes each), 0.
  gif_writer& extension(std::uint8_t label, const std::vector<bytes>& blocks);
  gif_writer& add(const image& img);
  // Bytes written as they are where the next block would go.
  gif_writer& raw(const bytes& data);
  gif_writer& trailer(bool present);
  // Cuts the built file to its first n bytes (when longer).
  gif_writer& truncate(std::size_t n);

  bytes build() const;

 private:
  std::string signature_ = "GIF89a";
  std::uint16_t width_ = 0, height_ = 0;
  std::optional<std::vector<rgb>> global_;
  int global_size_field_ = -1;
  int screen_packed_ = -1;
  std::uint8_t background_ = 0, aspect_ = 0;
  bytes body_;
  bool trailer_ = true;
  std::optional<std::size_t> truncate_;
};

// ---------------------------------------------------------------- files

// Writes `contents` to `path`, replacing the file; throws std::runtime_error
// when that fails.
void write_file(const std::string& path, const bytes& contents);

// A file with the given contents under the system temporary directory, with
// a unique name ending in `suffix`; removed when the object goes.
class temp_file {
 public:
  explicit temp_file(const bytes& contents, std::string_view suffix = ".gif");
  ~temp_file();
  temp_file(temp_file&& other) noexcept;
  temp_file& operator=(temp_file&& other) noexcept;
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  const char* path() const noexcept { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace gif_test

#endif
