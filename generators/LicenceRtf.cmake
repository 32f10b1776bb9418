# Writes the licence agreement that Help > Licence opens as a rich-text document, from the plain
# text of LICENSE: cmake -DIN=<LICENSE> -DOUT=<file.rtf> -P LicenceRtf.cmake
# A blank line ends a paragraph; the lines of one paragraph are joined, so that the reader's
# window, not the text file, decides where they wrap. The first paragraph is the title.
file(READ "${IN}" text)
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "{" "\\{" text "${text}")
string(REPLACE "}" "\\}" text "${text}")
string(STRIP "${text}" text)
string(FIND "${text}" "\n\n" titleEnd)
string(SUBSTRING "${text}" 0 ${titleEnd} title)
string(SUBSTRING "${text}" ${titleEnd} -1 text)
string(STRIP "${text}" text)
string(REGEX REPLACE "\n[ \t]*\n+" "\\\\par}\n{\\\\pard\\\\sa200 " text "${text}")
string(REPLACE "\n" " " text "${text}")
string(REPLACE "\\par} {" "\\par}\n{" text "${text}")
file(WRITE "${OUT}.partial"
  "{\\rtf1\\ansi\\ansicpg1252\\deff0\n{\\fonttbl{\\f0\\fswiss Helvetica;}}\n\\f0\\fs22\n"
  "{\\pard\\sa240\\b\\fs28 ${title}\\par}\n{\\pard\\sa200 ${text}\\par}\n}\n")
file(RENAME "${OUT}.partial" "${OUT}")
