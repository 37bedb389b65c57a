# The alerts family: alert files and store, the alert macros, baselines and
# runs.
list(APPEND NIMBAL_USER_SOURCES
  alerts/www_Alert.cc
  alerts/www_AlertAdmin.cc
  alerts/www_AlertMacros.cc
  alerts/www_AlertRun.cc
  alerts/www_AlertStore.cc
)
