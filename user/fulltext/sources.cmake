# The full-text family: full-text documents and links, tables of contents
# and SGML documents.
list(APPEND NIMBAL_USER_SOURCES
  fulltext/www_FullTextMacros.cc
  fulltext/www_SgmlHtml.cc
  fulltext/www_SgmlLinkHelper.cc
  fulltext/www_TocMacros.cc
)
