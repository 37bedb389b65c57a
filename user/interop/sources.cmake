# The interop family: facets over the current search and record exports.
list(APPEND NIMBAL_USER_SOURCES
  interop/www_InteropHelper.cc
)
