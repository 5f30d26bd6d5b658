#!/usr/bin/env perl
# Writes escaped_code_points.inc beside this script, the rows of a table in quoted.cpp: the code points that quoted
# texts show as \u{...}. They are the general categories Cc, Cf, Cs, Co, Cn
# (unassigned), Zl, Zp and Zs except the space, and everything with the
# Grapheme_Extend property, which would otherwise combine with the character before
# it. The table follows the Unicode version of the perl that runs this (14.0 for the
# file in the repository); run it again to move to a newer one.
use strict;
use warnings;
use File::Basename qw(dirname);
use Unicode::UCD;

my @ranges;
for my $cp (0 .. 0x10FFFF) {
  next if $cp == 32;
  next unless chr($cp) =~ /[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}\p{Zs}\p{Grapheme_Extend}]/;
  if (@ranges && $ranges[-1][1] == $cp - 1) { $ranges[-1][1] = $cp } else { push @ranges, [$cp, $cp] }
}

# Wrapped at 120 columns, as the rest of the sources.
my @lines;
my $line = '   ';
for my $range (@ranges) {
  my $item = sprintf(' {0x%X, 0x%X},', @$range);
  if (length($line) + length($item) > 120) { push @lines, $line; $line = '   ' }
  $line .= $item;
}
push @lines, $line;

my $version = Unicode::UCD::UnicodeVersion();
my $out = dirname(__FILE__) . '/escaped_code_points.inc';
open(my $file, '>', $out) or die "$out: $!\n";
print $file <<"HEAD";
// Made by make_escaped_code_points.pl from Unicode $version: run it again rather than
// editing this file. Sorted, with no two ranges touching.
HEAD
print $file "$_\n" for @lines;
close($file) or die "$out: $!\n";
