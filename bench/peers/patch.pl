#!/usr/bin/perl
# The few-line Perl a user would write instead of colorpatch: slurp, index, patch, exclusive create.
#   perl patch.pl RRGGBBAA INPUT OUTPUT
use strict;
use warnings;
use Fcntl qw(O_WRONLY O_CREAT O_EXCL);

my ($hex, $input, $output) = @ARGV;
my $signature = pack('H*', '008000007364c600beb7ff00ff00200040ffff0000fa0000');

open(my $in, '<:raw', $input) or die "cannot open $input: $!\n";
my $data = do { local $/; <$in> };
close($in);

my $start = index($data, $signature);
if ($start < 0) {
    print "color offset not found\n";
    exit 2;
}
substr($data, $start + 20, 4) = pack('H8', $hex);

sysopen(my $out, $output, O_WRONLY | O_CREAT | O_EXCL) or die "cannot create $output: $!\n";
binmode($out);
print {$out} $data or die "cannot write $output: $!\n";
close($out) or die "cannot write $output: $!\n";
print "all good\n";
