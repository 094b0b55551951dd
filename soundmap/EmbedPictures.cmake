# Turns the Sound MAP's pictures into C++ data at build time (run with cmake -P).
#   -DPICTURE_DIR=<folder with pictures.txt and the PNG files> -DOUTPUT=<file.cpp>
# pictures.txt names the pictures in the order of MapImage; each name must be a MapImage enumerator,
# and the generated static_asserts fail the build when the list and the enumeration disagree.

file(STRINGS "${PICTURE_DIR}/pictures.txt" lines)
set(body "")
set(entries "")
set(checks "")
set(index 0)
foreach(name IN LISTS lines)
  if(name MATCHES "^#" OR name STREQUAL "")
    continue()
  endif()
  if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
    message(FATAL_ERROR "pictures.txt: '${name}' is not a picture name")
  endif()
  set(png "${PICTURE_DIR}/${name}.png")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "picture ${name} is listed but ${png} is missing")
  endif()
  file(READ "${png}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # one line per 32 bytes keeps the generated file readable by tools
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char ${name}[] = {\n${bytes}\n};\n\n")
  string(APPEND entries "        { ${name}, sizeof ${name} },\n")
  string(APPEND checks "static_assert (static_cast<int> (MapImage::${name}) == ${index}, \"pictures.txt is out of order\");\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from soundmap/pictures by soundmap/EmbedPictures.cmake: do not edit.\n"
  "// The Sound MAP's pictures as PNG data.\n"
  "#include \"soundmap/MapImages.h\"\n\nnamespace obel\n{\n\nnamespace\n{\n\n${body}${checks}"
  "\n} // namespace\n\nEmbeddedImage embeddedMapImage (MapImage id)\n{\n"
  "    static const EmbeddedImage images[] = {\n${entries}    };\n"
  "    static_assert (sizeof images / sizeof images[0] == static_cast<int> (MapImage::nonePressed) + 1,\n"
  "                   \"pictures.txt must name every picture\");\n"
  "    return images[static_cast<int> (id)];\n}\n\n} // namespace obel\n")
# Only a changed result touches the output, so an unchanged picture set rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
