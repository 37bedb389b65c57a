# The document-delivery family: providers, their methods, the manager and
# its macros.
list(APPEND NIMBAL_USER_SOURCES
  delivery/DD.cc
  delivery/www_DeliveryMacros.cc
)
