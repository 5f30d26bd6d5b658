# shellcheck shell=bash
# Sourced by the tests and benchmarks that serve a folder with a real nginx over HTTPS.
#   nginx_conf <work folder> <port> <root> <certificate> <key> <access log or off> [http directives]
# writes <work folder>/nginx.conf: one worker in the foreground, its pid, logs and
# temporary folders in <work folder> (nginx's own places need root), and one server
# for <root> on 127.0.0.1:<port>. Its listening socket uses SO_REUSEPORT, as the
# tests' own servers do: the connections nginx closes then hold the port from none of
# them afterwards. Start it with: nginx -e <work>/nginx-error.log -p <work> -c <work>/nginx.conf
nginx_conf() {
  local work=$1 port=$2 root=$3 cert=$4 key=$5 access=$6 extra=${7-}
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log $access;
  client_body_temp_path $work/tmp-body;
  proxy_temp_path $work/tmp-proxy;
  fastcgi_temp_path $work/tmp-fastcgi;
  uwsgi_temp_path $work/tmp-uwsgi;
  scgi_temp_path $work/tmp-scgi;
  $extra
  server {
    listen 127.0.0.1:$port ssl reuseport;
    ssl_certificate $cert;
    ssl_certificate_key $key;
    root $root;
  }
}
CONF
}
