// Gives this translation unit one external symbol, an integer set to zero.
int zl_pch_holder = 0;
