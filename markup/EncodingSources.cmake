# Sources of the encoding layer and the file layer; appended to MARKUP_SOURCES.
