# cmake -DREADME=<file> -DSOURCE=<file> -P same-text.cmake: fails unless
# the README holds the source's text word for word.
file(READ ${README} readme)
file(READ ${SOURCE} source)
string(FIND "${readme}" "${source}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not hold the text of ${SOURCE}")
endif()
