/* A shared library of no functions, named as FreeType's or HarfBuzz's: what a font run
   says when the system's library lacks what it calls. */
int dwtest_no_functions;
