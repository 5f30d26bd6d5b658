#!/usr/bin/env perl
# Writes combining_marks.inc beside this script, the rows of a table in text_line.cpp:
# the code points of the general category Mark (Mn, Mc, Me), which are drawn on the
# character before them. The table follows the Unicode version of the perl that runs
# this (14.0 for the file in the repository); run it again to move to a newer one.
use strict;
use warnings;
use File::Basename qw(dirname);
use Unicode::UCD;

my @ranges;
for my $cp (0 .. 0x10FFFF) {
  next unless chr($cp) =~ /\p{M}/;
  if (@ranges && $ranges[-1][1] == $cp - 1) { $ranges[-1][1] = $cp } else { push @ranges, [$cp, $cp] }
}

my @lines = ('   ');
for my $range (@ranges) {
  my $item = sprintf(' {0x%X, 0x%X},', @$range);
  push @lines, '   ' if length($lines[-1]) + length($item) > 120;
  $lines[-1] .= $item;
}

my $out = dirname(__FILE__) . '/combining_marks.inc';
open(my $file, '>', $out) or die "$out: $!\n";
printf $file "// Made by make_combining_marks.pl from Unicode %s: run it again rather than\n", Unicode::UCD::UnicodeVersion();
print $file "// editing this file. Sorted, with no two ranges touching.\n";
print $file "$_\n" for @lines;
close($file) or die "$out: $!\n";
