// shown_text.h: text from names and files, made safe to print on a
// terminal.
#ifndef GIFJOIN_SHOWN_TEXT_H
#define GIFJOIN_SHOWN_TEXT_H

#include <string>

namespace gifjoin {

// `text` with every byte that a terminal could take as a control (C0
// controls, DEL, UTF-8 C1 controls) or that is not part of well-formed
// UTF-8 written as \xHH; everything else, UTF-8 letters included, as it is.
std::string shown(const std::string& text);

}  // namespace gifjoin

#endif
