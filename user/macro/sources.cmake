# The template and macro engine: templates, macro syntax and dispatch, the
# registry of the twelve macro groups, and the support group (control, form
# and text macros). The other groups live in their families' directories.
list(APPEND NIMBAL_USER_SOURCES
  macro/www_DateText.cc
  macro/www_HtmlText.cc
  macro/www_Interpret.cc
  macro/www_MacroAttributes.cc
  macro/www_MacroExpander.cc
  macro/www_MacroHelper.cc
  macro/www_MacroReference.cc
  macro/www_MacroRegistry.cc
  macro/www_SupportControl.cc
  macro/www_SupportHelper.cc
  macro/www_SupportLists.cc
  macro/www_SupportText.cc
  macro/www_Template.cc
  macro/www_TemplatePath.cc
  macro/www_TemplateTrace.cc
  macro/www_UntrustedMacroScope.cc
)
