#line 1 "trailing_archive.pl"
# The trailing archive in Perl: the layout of the data appended to a program
# file, its reader and the pieces its writer puts together, the rule for
# paths written into the cache directory, and the one way a file is put
# there. runtime/trailing_archive.cc is the same format in C++; a test runs
# both readers over the same files. Layout, from the start of the archive A:
#
#   FILE records   "FILE", name length (u32 BE), "<crc>/<path>", content
#                  length (u32 BE), content
#   zip archive    offsets counted from the start of the program file
#   id field       41 bytes, the cache id padded with NUL bytes, then "CACHE"
#   length field   u32 BE: bytes from A up to this field
#   end marker     "\nZEM.pm\n"
#
# The bootstrap script is compiled with this file in front of it, before
# any module can be loaded: it uses no module and only the strict checks,
# switched on by their hint bits. The build's archive writer and the tests
# load it with require.
BEGIN { $^H |= 0x00000602 }

package ZEM::Archive;

sub END_MARKER ()            { "\nZEM.pm\n" }
sub FILE_TAG ()              { 'FILE' }
sub ZIP_TAG ()               { "PK\003\004" }
sub CACHE_TAG ()             { 'CACHE' }
sub CACHE_ID_FIELD_SIZE ()   { 41 }
sub CACHE_ID_RECORD_SIZE ()  { CACHE_ID_FIELD_SIZE + length CACHE_TAG }
sub MAX_CACHE_ID_LENGTH ()   { CACHE_ID_FIELD_SIZE - 1 }
# The end marker is searched in windows of 512 bytes, doubled up to this.
sub LARGEST_MARKER_WINDOW () { 262144 }
# Longest component and longest path a record or member may have.
sub MAX_NAME_LENGTH ()       { 255 }
sub MAX_PATH_LENGTH ()       { 4095 }

# A relative "/"-separated path without empty, "." or ".." components,
# backslashes or NUL bytes, and of a length every file system takes:
# nothing written from an archive may land outside the cache directory.
sub is_safe_path {
    my ($path) = @_;
    return 0 if !defined $path || !length $path || length $path > MAX_PATH_LENGTH;
    return 0 if $path =~ m{\A/|[\\\0]};
    for my $part (split m{/}, $path, -1) {
        return 0 if $part eq '' || $part eq '.' || $part eq '..' || length $part > MAX_NAME_LENGTH;
    }
    return 1;
}

# Reads exactly $length bytes at the handle's position, not past $end.
sub _read_exactly {
    my ($fh, $name, $length, $end) = @_;
    my $at = tell $fh;
    die qq(FILE record runs past the end of the trailing archive of "$name" )
      . "(at offset $at)\n"
      if $at + $length > $end;
    my $buffer = '';
    my $n = read($fh, $buffer, $length);
    die qq(read failed on "$name": $!\n) unless defined $n;
    die qq(read failed on "$name": unexpected end of file\n) if $n != $length;
    return $buffer;
}

sub _seek {
    my ($fh, $name, $offset) = @_;
    seek($fh, $offset, 0) or die qq(seek failed on "$name": $!\n);
}

# Reads the trailing archive of the open file $fh (named $name in
# messages), handing each FILE record to $on_record->($crc, $path,
# $content) as it is read. Returns nothing for a file without the end
# marker near its end, else a hash: start (A), zip (offset of the zip part,
# or undef) and cache_id (undef without a cache-id record). Dies on a
# damaged archive. Records and zip end where the cache-id record begins.
sub read_trailing_archive {
    my ($fh, $name, $on_record) = @_;
    my $size = -s $fh;
    return unless $size;
    my ($window, $marker) = (512);
    while (1) {
        $window = $size if $window > $size;
        _seek($fh, $name, $size - $window);
        my $buffer = '';
        my $n = read($fh, $buffer, $window);
        die qq(read failed on "$name": $!\n) unless defined $n && $n == $window;
        my $at = rindex($buffer, END_MARKER);
        if ($at >= 0) {
            $marker = $size - $window + $at;
            last;
        }
        last if $window == $size || $window >= LARGEST_MARKER_WINDOW;
        $window *= 2;
    }
    return unless defined $marker;
    die qq(the trailing archive of "$name" has no length field\n) if $marker < 4;

    my $length_field = $marker - 4;
    _seek($fh, $name, $length_field);
    my $length = unpack 'N', _read_exactly($fh, $name, 4, $marker);
    die qq(the trailing archive of "$name" is longer than the file\n)
      if $length > $length_field;
    my %archive = (start => $length_field - $length);

    my $end = $length_field;
    if ($length >= CACHE_ID_RECORD_SIZE) {
        _seek($fh, $name, $end - CACHE_ID_RECORD_SIZE);
        my $record = _read_exactly($fh, $name, CACHE_ID_RECORD_SIZE, $end);
        if (substr($record, MAX_CACHE_ID_LENGTH) eq "\0" . CACHE_TAG) {
            ($archive{cache_id} = substr($record, 0, CACHE_ID_FIELD_SIZE)) =~ tr/\0//d;
            $end -= CACHE_ID_RECORD_SIZE;
        }
    }

    _seek($fh, $name, $archive{start});
    my $tag = $end - $archive{start} >= 4 ? _read_exactly($fh, $name, 4, $end) : '';
    while ($tag eq FILE_TAG) {
        my $name_length = unpack 'N', _read_exactly($fh, $name, 4, $end);
        my $record_name = _read_exactly($fh, $name, $name_length, $end);
        my ($crc, $path) = $record_name =~ m{\A([0-9a-f]{8})/(.+)\z}s
          or die qq(bad FILE record name "$record_name" in "$name"\n);
        is_safe_path($path)
          or die qq(refusing FILE record "$path" of "$name": )
          . qq(an absolute path or one with "..", "." or empty parts\n);
        my $content_length = unpack 'N', _read_exactly($fh, $name, 4, $end);
        $on_record->($crc, $path, _read_exactly($fh, $name, $content_length, $end));
        $tag = $end - tell($fh) >= 4 ? _read_exactly($fh, $name, 4, $end) : '';
    }
    $archive{zip} = $tag eq ZIP_TAG ? tell($fh) - 4 : undef;
    return \%archive;
}

# The bytes of one FILE record; $crc32 is the content's zip CRC-32.
sub file_record {
    my ($path, $content, $crc32) = @_;
    my $head = sprintf('%08x/%s', $crc32, $path);
    return FILE_TAG . pack('N', length $head) . $head . pack('N', length $content) . $content;
}

# The end of a program file: the cache-id record (the id cut to its field),
# the length field for $before bytes of records and zip, the end marker.
sub archive_end {
    my ($cache_id, $before) = @_;
    my $length = $before + CACHE_ID_RECORD_SIZE;
    die "the trailing archive is too large for its length field ($length bytes)\n"
      if $length > 0xFFFFFFFF;
    return pack('a' . CACHE_ID_FIELD_SIZE, substr($cache_id, 0, MAX_CACHE_ID_LENGTH))
      . CACHE_TAG . pack('N', $length) . END_MARKER;
}

# Makes the offsets of a zip archive (its local-header offsets and the
# central directory's offset) count from the start of the file it is
# written into at $position, wherever they counted from before.
sub move_zip_offsets {
    my ($zip, $position) = @_;
    my $size = length $$zip;
    my $fail = sub { die "zip archive: $_[0] at offset $_[1]\n" };
    # The end record is the last signature whose comment reaches the end.
    my $end;
    my $lowest = $size > 22 + 0xFFFF ? $size - 22 - 0xFFFF : 0;
    for (my $p = $size - 22; $p >= $lowest; $p--) {
        $p = rindex($$zip, "PK\005\006", $p);
        last if $p < $lowest;
        if ($p + 22 + unpack('v', substr($$zip, $p + 20, 2)) == $size) {
            $end = $p;
            last;
        }
    }
    $fail->('no end of central directory', 0) unless defined $end;
    $fail->('zip64 archive not supported', $end - 20)
      if $end >= 20 && substr($$zip, $end - 20, 4) eq "PK\006\007";
    my ($disk, $directory_disk, $entries_here, $entries, $directory_size, $directory_offset) =
      unpack 'v4 V2', substr($$zip, $end + 4, 16);
    $fail->('multi-disk archive not supported', $end)
      if $disk || $directory_disk || $entries_here != $entries;
    $fail->('zip64 archive not supported', $end)
      if $entries == 0xFFFF || $directory_size == 0xFFFFFFFF || $directory_offset == 0xFFFFFFFF;
    $fail->("central directory size $directory_size larger than the archive", $end)
      if $directory_size > $end;
    # Where the directory really is, against where the end record says: the
    # difference is what every recorded offset is off by.
    my $directory_start = $end - $directory_size;
    my $shift = $directory_start - $directory_offset;
    $fail->('archive too large for 32-bit offsets', $end)
      if $directory_start + $position > 0xFFFFFFFE;

    my @moves;
    my $p = $directory_start;
    for my $i (0 .. $entries - 1) {
        $fail->("central directory entry $i missing or damaged", $p)
          if $end - $p < 46 || substr($$zip, $p, 4) ne "PK\001\002";
        my ($name_length, $extra_length, $comment_length, $start_disk) =
          unpack 'v4', substr($$zip, $p + 28, 8);
        my $entry_size = 46 + $name_length + $extra_length + $comment_length;
        $fail->('central directory entry runs past the directory', $p) if $entry_size > $end - $p;
        $fail->('multi-disk archive not supported', $p) if $start_disk;
        my $recorded = unpack 'V', substr($$zip, $p + 42, 4);
        $fail->('zip64 archive not supported', $p) if $recorded == 0xFFFFFFFF;
        my $local = $recorded + $shift;
        $fail->("local header offset $recorded does not point at a local header", $p)
          if $local < 0 || $local + 30 > $directory_start
          || substr($$zip, $local, 4) ne ZIP_TAG;
        push @moves, [$p + 42, $local + $position];
        $p += $entry_size;
    }
    $fail->('central directory size does not match its entries', $p) if $p != $end;
    substr($$zip, $_->[0], 4) = pack('V', $_->[1]) for @moves;
    substr($$zip, $end + 16, 4) = pack('V', $directory_start + $position);
}

# Writes "ZEM_<KEY>=<value>" over the blanks that follow each built-in field
# "__ENV_ZEM_<KEY>__" of the loader; the loader keeps its length, so a
# setting longer than the blanks is refused.
sub write_builtin_setting {
    my ($loader, $key, $value) = @_;
    my $field = '__ENV_ZEM_' . uc($key) . '__';
    my $setting = 'ZEM_' . uc($key) . "=$value";
    my @places;
    for (my $at = index($$loader, $field); $at >= 0; $at = index($$loader, $field, $at + 1)) {
        my $start = $at + length $field;
        pos($$loader) = $start;
        # A field already written has no blanks after its name.
        $$loader =~ /\G( +)/gc or next;
        my $room = length $1;
        die qq(the setting "$key: $value" of META.yml does not fit into the built-in )
          . "field $field ($setting is longer than its $room blanks)\n"
          if length $setting > $room;
        push @places, $start;
    }
    substr($$loader, $_, length $setting) = $setting for @places;
}

# Writes $path under "$path.<pid>" and moves it into place, so that no run
# ever reads a half-written file: $fill->($handle) writes the content (a
# false result or an error is a failure), and $mode, when defined, is given
# to the file before the move. A file that another run moved there first is
# just as good. Returns undef, or the failure's text; the temporary file is
# gone then.
sub write_via_temp {
    my ($path, $mode, $fill) = @_;
    my $tmp = "$path.$$";
    # Never through a file or link someone left under the temporary name.
    unlink $tmp;
    open(my $out, '>:raw', $tmp) or return "$!";
    local $@;
    my $error;
    if (!eval { $fill->($out) }) {
        $error = $@ ne '' ? $@ =~ s/\n\z//r : "$!";
    } elsif (!close $out) {
        $error = "$!";
    } elsif (defined $mode && !chmod $mode, $tmp) {
        $error = "$!";
    } elsif (rename $tmp, $path) {
        return;
    } elsif (-f $path) {
        unlink $tmp;
        return;
    } else {
        $error = "can't rename $tmp to $path: $!";
    }
    close $out;
    unlink $tmp;
    return $error;
}

1;
