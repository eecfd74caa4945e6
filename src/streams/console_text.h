// UTF-8 write requests turned into UTF-16 for a console that takes whole characters only.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace colorpatch {

// Each request consumes a prefix of whole characters; a character split across requests is held,
// and counted as written, until its rest arrives. Bytes that are not valid UTF-8 become U+FFFD.
class ConsoleText {
 public:
  // Bytes consumed by one request at most, give or take the last character.
  static constexpr std::size_t MAX_BYTES = 8192;

  struct Piece {
    std::u16string units;  // to be written to the console in full
    std::size_t consumed;  // the request's bytes they stand for, held ones included
  };

  // Consumes at least one byte of a non-empty request.
  [[nodiscard]] Piece take(std::string_view bytes);

  [[nodiscard]] std::string_view held() const { return {held_.data(), held_length_}; }

 private:
  void hold(std::string_view bytes) { held_length_ = bytes.copy(held_.data(), held_.size()); }

  // Adds the request's first bytes to the held ones; gives how many it took. The held character
  // is converted once it is whole or proves invalid, and stays held while the request falls short.
  std::size_t complete_held(std::string_view bytes, std::u16string& units);

  std::array<char, 4> held_{};
  std::size_t held_length_ = 0;
};

}  // namespace colorpatch
