# Sources of the encoding layer and the file layer; appended to MARKUP_SOURCES.
list(APPEND MARKUP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/EncodingNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextEncodingPlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextEncoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocEncoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePosSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePosPlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePosWrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePosStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocFile.cpp
)
