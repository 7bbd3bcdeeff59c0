# Sources of the document model, navigation, parser, saved cursors and editing; appended to MARKUP_SOURCES.
list(APPEND MARKUP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/XmlAttribIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlBase64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlChildIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlEditNodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlElemTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlEntities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlNavigate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlParseNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlResults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlSavedPos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlStreamReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlTagScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlToken.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlUnicode.cpp
)
