# A CSV name that is neither a file, a device nor a pipe.
words in.qlx 1 2
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => "in.csv", Listen => 1) or die'
qlx2csv in.qlx
