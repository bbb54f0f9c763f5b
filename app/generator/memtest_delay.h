#pragma once
// Delay units after every element of a memory pass, by memory power level and mode.
// 0 (levels outside the table, 100 included, and unknown modes) selects the loops
// without delay.
int memTestDelay(int pwrLevel, int mode);
