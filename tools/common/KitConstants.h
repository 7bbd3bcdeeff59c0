// The constants of the kit that both setup tools use: the service versions they act on, the
// names of the kit's list files and the model the kit always keeps. Texts are ASCII, given in
// any character type: KitText<char>::kModelList, KitText<WCHAR>::kModelList.
#ifndef BRINDLE_TOOLS_COMMON_KITCONSTANTS_H_
#define BRINDLE_TOOLS_COMMON_KITCONSTANTS_H_

#include <cstddef>

namespace Kit {

// A service newer than this needs nothing from the kit.
constexpr unsigned int kLastVersionToPatch = 0x305FFFF;
// From this service version on, the model constant and its prefixes count as listed models.
constexpr unsigned int kModelConstantVersion = 0x3040200;

// An ASCII text as an array of `Char`, terminator included.
template <typename Char, std::size_t N>
struct Text {
  Char text[N];
};

template <typename Char, std::size_t N>
constexpr Text<Char, N> Widen(const char (&ascii)[N]) {
  Text<Char, N> widened{};
  for (std::size_t i = 0; i < N; ++i) widened.text[i] = static_cast<Char>(ascii[i]);
  return widened;
}

template <typename Char>
struct KitText {
  // Device IDs, one leading decimal number a line.
  static constexpr auto kDeviceIdList = Widen<Char>("VBZR.txt");
  // Model names, one a line.
  static constexpr auto kModelList = Widen<Char>("devicelist.txt");
  // The model whose earlier generations are kept from kModelConstantVersion on.
  static constexpr auto kModelConstant = Widen<Char>("QL-R55IV");
};

}  // namespace Kit

#endif  // BRINDLE_TOOLS_COMMON_KITCONSTANTS_H_
