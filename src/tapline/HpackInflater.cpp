#include "tapline/HpackInflater.h"

#include <nghttp2/nghttp2.h>

#include <new>

namespace tapline {
namespace {

// The largest table an encoder may announce. An observer decodes a larger
// table than its peer allowed as well as the same one (the entries it holds
// beyond the peer's are never referred to), so SETTINGS need not be followed;
// past this a table is taken as garbage.
constexpr std::size_t kLargestTable = 1 << 20;
// Placeholders fill this much of a table started without its earlier
// entries: at 32 bytes (an empty name and value) they outnumber whatever
// the peer held in up to this size.
constexpr std::size_t kUnknownTable = 64 << 10;
constexpr std::size_t kEntryOverhead = 32;

// HPACK integer with an N-bit prefix (RFC 7541 5.1).
void AppendInteger(std::string& out, uint8_t first, int prefixBits, std::size_t value) {
  const std::size_t limit = (std::size_t{1} << prefixBits) - 1;
  if (value < limit) {
    out += static_cast<char>(first | value);
    return;
  }
  out += static_cast<char>(first | limit);
  value -= limit;
  for (; value >= 128; value >>= 7) out += static_cast<char>(0x80 | (value & 0x7f));
  out += static_cast<char>(value);
}

// A block that sets the table size and inserts empty-named placeholders until it is full.
std::string PlaceholderBlock() {
  std::string block;
  AppendInteger(block, 0x20, 5, kUnknownTable);
  for (std::size_t i = 0; i < kUnknownTable / kEntryOverhead; ++i) block.append("\x40\x00\x00", 3);
  return block;
}

}  // namespace

void CHpackInflater::Free::operator()(nghttp2_hd_inflater* p) const { nghttp2_hd_inflate_del(p); }

CHpackInflater::CHpackInflater() { Renew(); }

CHpackInflater::~CHpackInflater() = default;

void CHpackInflater::Renew() {
  nghttp2_hd_inflater* p = nullptr;
  if (nghttp2_hd_inflate_new(&p) != 0) throw std::bad_alloc();
  m_inflater.reset(p);
  nghttp2_hd_inflate_change_table_size(p, kLargestTable);
}

void CHpackInflater::StartUnknown() {
  Renew();
  static const std::string block = PlaceholderBlock();
  std::vector<CHeaderField> ignored;
  Inflate(block, ignored);
}

CHpackInflater::Result CHpackInflater::Inflate(std::string_view block, std::vector<CHeaderField>& fields) {
  fields.clear();
  auto in = reinterpret_cast<const uint8_t*>(block.data());
  std::size_t left = block.size();
  bool lost = false;
  for (;;) {
    nghttp2_nv nv;
    int flags = 0;
    const ssize_t used = nghttp2_hd_inflate_hd2(m_inflater.get(), &nv, &flags, in, left, 1);
    if (used < 0) return Result::Malformed;
    in += used;
    left -= static_cast<std::size_t>(used);
    if (flags & NGHTTP2_HD_INFLATE_EMIT) {
      // No real field has an empty name: this one came from a placeholder, and is left out.
      lost = lost || nv.namelen == 0;
      if (nv.namelen != 0)
        fields.push_back({std::string(reinterpret_cast<const char*>(nv.name), nv.namelen),
                          std::string(reinterpret_cast<const char*>(nv.value), nv.valuelen)});
    }
    if (flags & NGHTTP2_HD_INFLATE_FINAL) {
      nghttp2_hd_inflate_end_headers(m_inflater.get());
      return lost ? Result::Lost : Result::Ok;
    }
    if (!(flags & NGHTTP2_HD_INFLATE_EMIT) && left == 0) return Result::Malformed;
  }
}

}  // namespace tapline
