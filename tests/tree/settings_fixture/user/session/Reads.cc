// The session's reads: a page variable in the designers' guide, an
// environment variable, and one that no guide lists.
void Reads() {
  GetItem("qx.usernumber.p", "");
  getenv("NIMBAL_HOME");
  GetNamedItem("qx.unlisted.p");
}
