# Writes the page into the site with the sizes of the files it loads, so that its progress counts
# against the bytes the program receives (a server may compress them on the way, and then tells
# only the compressed length).
#   cmake -DPAGE=web/index.html -DSITE=<site folder> -P web/stamp-sizes.cmake
file(READ ${PAGE} page)
file(SIZE ${SITE}/blockpuzzle.wasm wasm)
file(SIZE ${SITE}/blockpuzzle.js js)
string(REPLACE "/*BP_SIZES*/null" "{\"blockpuzzle.wasm\": ${wasm}, \"blockpuzzle.js\": ${js}}"
       stamped "${page}")
if(stamped STREQUAL page)
  message(FATAL_ERROR "${PAGE} has no place for the files' sizes (/*BP_SIZES*/null)")
endif()
file(WRITE ${SITE}/index.html "${stamped}")
