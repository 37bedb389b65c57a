# The full-text family: full-text documents and links, tables of contents
# and SGML documents.
list(APPEND NIMBAL_USER_SOURCES
  fulltext/www_SgmlLinkHelper.cc
)
