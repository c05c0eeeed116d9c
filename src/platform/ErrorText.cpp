/*
 * Adds a full stop only where a non-empty message lacks one, then appends the button text.
 */
#include "platform/ErrorText.h"

namespace orvi {

std::string ErrorBoxText(const std::string& Message) {
  std::string Text = Message;
  if (!Text.empty() && Text.back() != '.') Text += '.';
  return Text +
         "\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.";
}

}  // namespace orvi
