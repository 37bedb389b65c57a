# The alerts family: alert files and store, the alert macros, baselines and
# runs.
list(APPEND NIMBAL_USER_SOURCES
  alerts/www_Alert.cc
)
