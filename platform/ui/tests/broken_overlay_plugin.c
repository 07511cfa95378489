/* A text library without the rows export. */
__attribute__((visibility("default"))) int vantor_overlay_version(void) { return 1; }
