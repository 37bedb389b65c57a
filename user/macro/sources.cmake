# The template and macro engine: templates, macro syntax and dispatch, the
# twelve macro groups (each in its own file), control, form and text macros.
list(APPEND NIMBAL_USER_SOURCES
  macro/www_AccountHelper.cc
  macro/www_AccountLogout.cc
  macro/www_Alert.cc
  macro/www_CMacroHelper.cc
  macro/www_DatabaseHelper.cc
  macro/www_DateText.cc
  macro/www_FieldIndexHelper.cc
  macro/www_FieldTableHelper.cc
  macro/www_GuideHelper.cc
  macro/www_Interpret.cc
  macro/www_LoginHelper.cc
  macro/www_MacroAttributes.cc
  macro/www_MacroExpander.cc
  macro/www_MacroHelper.cc
  macro/www_MacroRegistry.cc
  macro/www_RecordHelper.cc
  macro/www_SearchHelper.cc
  macro/www_SgmlLinkHelper.cc
  macro/www_SupportControl.cc
  macro/www_SupportHelper.cc
  macro/www_SupportLists.cc
  macro/www_SupportText.cc
  macro/www_Template.cc
  macro/www_TemplatePath.cc
  macro/www_UntrustedMacroScope.cc
)
