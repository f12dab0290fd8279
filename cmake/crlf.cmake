# Writes the text file IN as OUT with Windows line ends (CR LF), for the
# Windows zip, whose text files are opened with Notepad and the like:
#   cmake -DIN=README.md -DOUT=README.txt -P cmake/crlf.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
