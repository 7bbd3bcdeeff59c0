# Sources of the document model, navigation, parser, saved cursors and editing; appended to MARKUP_SOURCES.
